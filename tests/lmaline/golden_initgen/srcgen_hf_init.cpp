// init.cpp template: one sensor of 57_HF
int VBP[0]=350;
mo.verbp1=0;
#define sensor_tip_define
#define CT57_HF
void hw() {
//FZAGFZAG
if (x) fz.tip=T57_HF;
// @FZAG@
// fzag verbp=329.6
// плата датчика
// РїР»Р°С‚Р° UTF-8
hw_reg(4);
hw_reg(5);
hw_reg(6);
hw_reg(7);
hw_reg(8);
hw_reg(9);
hw_reg(10);
hw_reg(11);
hw_reg(12);
hw_reg(13);
hw_reg(14);
hw_reg(15);
hw_reg(16);
hw_reg(17);
hw_reg(18);
hw_reg(19);
hw_reg(20);
hw_reg(21);
hw_reg(22);
hw_reg(23);
hw_reg(24);
hw_reg(25);
hw_reg(26);
hw_reg(27);
hw_reg(28);
hw_reg(29);
hw_reg(30);
hw_reg(31);
hw_reg(32);
hw_reg(33);
hw_reg(34);
hw_reg(35);
hw_reg(36);
hw_reg(37);
hw_reg(38);
hw_reg(39);
hw_reg(40);
hw_reg(41);
hw_reg(42);
hw_reg(43);
hw_reg(44);
hw_reg(45);
hw_reg(46);
hw_reg(47);
hw_reg(48);
hw_reg(49);
hw_reg(50);
hw_reg(51);
hw_reg(52);
hw_reg(53);
hw_reg(54);
hw_reg(55);
hw_reg(56);
hw_reg(57);
hw_reg(58);
hw_reg(59);
hw_reg(60);
hw_reg(61);
hw_reg(62);
hw_reg(63);
hw_reg(64);
hw_reg(65);
hw_reg(66);
hw_reg(67);
hw_reg(68);
hw_reg(69);
hw_reg(70);
hw_reg(71);
hw_reg(72);
hw_reg(73);
hw_reg(74);
hw_reg(75);
hw_reg(76);
hw_reg(77);
hw_reg(78);
hw_reg(79);
hw_reg(80);
hw_reg(81);
hw_reg(82);
hw_reg(83);
hw_reg(84);
hw_reg(85);
hw_reg(86);
hw_reg(87);
hw_reg(88);
hw_reg(89);
hw_reg(90);
hw_reg(91);
hw_reg(92);
hw_reg(93);
hw_reg(94);
hw_reg(95);
hw_reg(96);
hw_reg(97);
hw_reg(98);
hw_reg(99);
hw_reg(100);
//fzag end
}
//stp=10
switch(fz.tip){
case T57_HF:
mo.fl_one_mode = 0;//!!
		  sm(91		,1		,11		,21		,31		,41		,51		,61		,200	,20		,20		,71		,0		,0		,81   );//sm1
			sox(200  ,20   ,91   ,61   );//sox1
			sn(10000,202  ,204  ,206  ,208  ,210  ,212  ,214  ,216  ,218  ,220  ,222  ,224  ,226  ,228  ,230  );//sn1
		  sm(93		,3		,13		,23		,33		,43		,53		,63		,600	,60		,20		,73		,2		,0		,83   );//sm2
			sox(600  ,60   ,93   ,63   );//sox2
			sn(600  ,602  ,604  ,606  ,608  ,610  ,612  ,614  ,616  ,618  ,620  ,622  ,624  ,626  ,628  ,630  );//sn2
		  sm(92		,2		,12		,22		,32		,42		,52		,62		,400	,40		,20		,72		,1		,0		,82   );//sm3
			sox(400  ,40   ,92   ,62   );//sox3
			sn(400  ,402  ,404  ,406  ,408  ,410  ,412  ,414  ,416  ,418  ,420  ,422  ,424  ,426  ,428  ,430  );//sn3
		  sm(94		,4		,14		,24		,34		,44		,54		,64		,800	,80		,20		,74		,2		,2		,84   );//sm4
			sox(800  ,80   ,94   ,64   );//sox4
			sn(800  ,802  ,804  ,806  ,808  ,810  ,812  ,814  ,816  ,818  ,820  ,822  ,824  ,826  ,828  ,830  );//sn4
		  sm(95		,5		,15		,25		,35		,45		,55		,65		,1000	,100		,20		,75		,3		,2		,85   );//sm5
			sox(1000 ,100  ,95   ,65   );//sox5
			sn(1000 ,1002 ,1004 ,1006 ,1008 ,1010 ,1012 ,1014 ,1016 ,1018 ,1020 ,1022 ,1024 ,1026 ,1028 ,1030 );//sn5
mo.glp01= 301;//!
mo.glp02 = 401;//!
mo.glp11 = 302;//!
mo.glp12 = 402;//!
mo.glp21 = 304;//!
mo.glp22 = 404;//!
mo.glp31 = 305;//!
mo.glp32 = 405;//!
  //stp=20
// end
